# Each carried resource has its own file under cmake/resources/ that embeds it into
# velmora_resources with velmora_embed().
file(GLOB resource_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/resources/*.cmake)
foreach(f IN LISTS resource_files)
  include(${f})
endforeach()
