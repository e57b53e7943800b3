// The carried resources are embedded by cmake/resources/*.cmake into this library.
