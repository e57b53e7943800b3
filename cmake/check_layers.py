#!/usr/bin/env python3
"""The source folders form one-way layers: a file may include headers of its own layer and of
the layers its row below names, nothing else of the project. Prints `file:line: <layer> may not
include <header>` for each include that breaks this and exits 1.

Files reach the file system through the platform layer only, whose calls take the Windows
long-path form: outside it, a std::filesystem call that looks at or changes the file system, or
a file stream, is refused too (`file:line: <layer> may not call <name>`).

    check_layers.py [--root DIR]    # the repository (default: the one holding this script)
    check_layers.py --self-test     # runs the check on made-up trees and checks what it says
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

# The layers, top to bottom: name, folder (relative to the repository root; its sub-folders
# belong to it unless they are a layer of their own), and the layers it may include besides
# its own. A folder that does not exist yet holds nothing to check.
LAYERS = [
    ("main", "src/main.cpp",
     "ui install actions net json platform runtime translations resources result"),
    ("ui", "src/ui", "install actions net json platform runtime translations resources result"),
    ("install", "src/install", "actions net json platform runtime translations resources result"),
    ("actions", "src/actions", "net json platform runtime translations resources result"),
    ("net", "src/net", "json platform runtime translations result"),
    ("json", "src/json", "platform result"),
    ("platform", "src/platform", "runtime result"),
    ("runtime", "src/runtime", "result"),
    ("translations", "translations", ""),
    ("resources", "resources", ""),
    ("result", "src/result.hpp", ""),
]

# Headers the build generates, by the start of the include text: the layer that owns them
# (None: every layer may include them).
GENERATED = {
    "velmora/version.hpp": None,
    "encoding/": "net",  # the decoding tables of src/net/http, made from data/encoding
}

# The folders whose files are checked.
SCANNED = ["src", "translations"]

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".ipp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# The layer that may touch the file system itself.
FILE_SYSTEM_LAYER = "platform"
# std::filesystem's operations on the file system (not those on path values), called through
# the namespace or its usual alias, and the file streams.
FILE_SYSTEM_CALL = re.compile(
    r"\b(?:(?:std::filesystem|fs)::(absolute|canonical|copy|copy_file|copy_symlink|"
    r"create_directories|create_directory|create_directory_symlink|create_hard_link|"
    r"create_symlink|current_path|directory_iterator|equivalent|exists|file_size|"
    r"hard_link_count|is_block_file|is_character_file|is_directory|is_empty|is_fifo|is_other|"
    r"is_regular_file|is_socket|is_symlink|last_write_time|permissions|proximate|read_symlink|"
    r"recursive_directory_iterator|relative|remove|remove_all|rename|resize_file|space|status|"
    r"symlink_status|temp_directory_path|weakly_canonical)|std::(fstream|ifstream|ofstream))\b")


def layer_of(relative):
    """The layer whose folder holds `relative` (a path below the root, with "/"), or None."""
    best = None
    for name, folder, _ in LAYERS:
        if relative == folder or relative.startswith(folder + "/"):
            if best is None or len(folder) > len(best[1]):
                best = (name, folder)
    return best[0] if best else None


def included_layer(root, including_dir, delimiter, header):
    """The layer a header belongs to: "" for every layer, None for a header outside the
    project (a system or library header)."""
    for start, owner in GENERATED.items():
        if header.startswith(start):
            return "" if owner is None else owner
    candidates = [os.path.join(root, "src", header), os.path.join(root, header)]
    if delimiter == '"':
        candidates.insert(0, os.path.join(including_dir, header))
    for candidate in candidates:
        if os.path.isfile(candidate):
            relative = os.path.relpath(os.path.realpath(candidate), os.path.realpath(root))
            layer = layer_of(relative.replace(os.sep, "/"))
            # A file of the repository outside every layer (a test helper, say) is not the
            # program's to include.
            return layer if layer is not None else "(outside the layers)"
    return None


def violations(root):
    allowed = {name: set(below.split()) for name, _, below in LAYERS}
    found = []
    for scanned in SCANNED:
        for directory, subdirectories, files in os.walk(os.path.join(root, scanned)):
            subdirectories.sort()
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, file_name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                layer = layer_of(relative)
                if layer is None:
                    found.append(f"{relative}:1: no layer holds this file")
                    continue
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, start=1):
                        code = line.split("//", 1)[0]
                        if layer != FILE_SYSTEM_LAYER:
                            for call in FILE_SYSTEM_CALL.finditer(code):
                                name = call.group(1) or call.group(2)
                                found.append(f"{relative}:{number}: {layer} may not call {name}")
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        delimiter, header = match.groups()
                        target = included_layer(root, directory, delimiter, header)
                        if target in (None, "", layer) or target in allowed[layer]:
                            continue
                        found.append(f"{relative}:{number}: {layer} may not include {header}")
    return found


def check(root):
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) or file system call(s) against the layers (the table: "
              "cmake/check_layers.py)", file=sys.stderr)
        return 1
    return 0


def self_test():
    """Runs this script as a program on made-up trees: one that breaks the layers in the ways
    the check must see, and the same tree without those includes."""

    def write(root, relative, text):
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)

    def run(root):
        done = subprocess.run([sys.executable, os.path.abspath(__file__), "--root", root],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stdout.splitlines()

    problems = []
    with tempfile.TemporaryDirectory() as root:
        write(root, "src/result.hpp", "#pragma once\n")
        write(root, "src/ui/command_tree.hpp", '#pragma once\n#include "velmora/version.hpp"\n')
        write(root, "src/actions/progress.hpp", "#pragma once\n")
        write(root, "src/actions/prism_pack/pack.hpp", '#include "actions/progress.hpp"\n')
        write(root, "src/net/http/client.hpp", '#include "result.hpp"\n#include <net/if.h>\n')
        write(root, "src/platform/log.hpp", "#pragma once\n")
        write(root, "src/net/meta/meta.cpp", '#include "translations/translate.hpp"\n')
        write(root, "translations/translate.hpp", "#pragma once\n")
        write(root, "translations/lookup.hpp", '#include "translate.hpp"\n')
        write(root, "src/main.cpp", '#include "ui/command_tree.hpp"\n')
        write(root, "src/actions/client/install.cpp",
              '#include "actions/prism_pack/pack.hpp"\n#include "actions/progress.hpp"\n'
              '#include "net/http/client.hpp"\n#include "encoding/single_byte_indexes.hpp"\n'
              "#include <vector>\n"
              "auto name = path.filename(); // not fs::exists(path)\n"
              "auto kind = platform::path_kind(dir / fs::path(name).lexically_normal());\n")
        write(root, "src/platform/file_operations.cpp",
              "if (std::filesystem::exists(path) || fs::is_directory(fs::status(path))) {}\n"
              "std::ifstream file(path);\n")
        status, lines = run(root)
        if status != 0 or lines:
            problems.append(f"a tree within the layers: status {status}, output {lines}")

        write(root, "src/net/http/upward.cpp",
              '#include "net/http/client.hpp"\n\n#include "ui/command_tree.hpp"\n')
        write(root, "src/runtime/pool.cpp", '#include <actions/progress.hpp>\n')
        write(root, "translations/catalogue.cpp", ' #  include "platform/log.hpp"\n')
        write(root, "src/json/reader.cpp", '#include "encoding/single_byte_indexes.hpp"\n')
        write(root, "src/platform/messages.cpp", '#include "translations/translate.hpp"\n')
        write(root, "src/extra/new.cpp", "\n")
        write(root, "src/actions/server/run.cpp",
              "namespace fs = std::filesystem;\n"
              "if (!fs::exists(fs::status(jar, error))) {}\n"
              "std::filesystem::remove(path, error);\n"
              "for (const auto& entry : fs::directory_iterator(dir)) {}\n"
              "std::ifstream in(path, std::ios::binary);\n")
        status, lines = run(root)
        expected = [
            "src/actions/server/run.cpp:2: actions may not call exists",
            "src/actions/server/run.cpp:2: actions may not call status",
            "src/actions/server/run.cpp:3: actions may not call remove",
            "src/actions/server/run.cpp:4: actions may not call directory_iterator",
            "src/actions/server/run.cpp:5: actions may not call ifstream",
            "src/extra/new.cpp:1: no layer holds this file",
            "src/json/reader.cpp:1: json may not include encoding/single_byte_indexes.hpp",
            "src/net/http/upward.cpp:3: net may not include ui/command_tree.hpp",
            "src/platform/messages.cpp:1: platform may not include translations/translate.hpp",
            "src/runtime/pool.cpp:1: runtime may not include actions/progress.hpp",
            "translations/catalogue.cpp:1: translations may not include platform/log.hpp",
        ]
        if status != 1 or lines != expected:
            problems.append(f"a tree against the layers: status {status}, output {lines}, "
                            f"expected status 1 and {expected}")
    for problem in problems:
        print(f"self-test: {problem}")
    if not problems:
        print("self-test: the check finds the includes and file system calls against the layers "
              "and only those")
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    repository = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--root", default=repository)
    parser.add_argument("--self-test", action="store_true")
    arguments = parser.parse_args()
    if arguments.self_test:
        return self_test()
    return check(arguments.root)


if __name__ == "__main__":
    sys.exit(main())
