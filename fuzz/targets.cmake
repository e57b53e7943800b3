# The fuzz targets. The including file defines
#   velmora_fuzz_define(NAME SOURCE LIBRARY [DEFINITION...])
# and this list calls it once per target; the seed corpus of a target is fuzz/corpus/NAME.
velmora_fuzz_define(json_value json_value.cpp velmora_json)
velmora_fuzz_define(rfc3339 rfc3339.cpp velmora_json)
# Each record target reads one document type of the services.
foreach(record game_versions=std::vector<GameVersion>
               intermediary_versions=std::vector<IntermediaryVersion>
               loader_versions=std::vector<LoaderVersion>
               intermediary_generations=IntermediaryGenerations
               generation_libraries=std::vector<MavenLibrary>
               maven_version=MavenVersion version_manifest=VersionManifest
               version_details=VersionDetails)
  string(REGEX REPLACE "=.*" "" name "${record}")
  string(REGEX REPLACE "^[^=]*=" "" document "${record}")
  velmora_fuzz_define(${name} record.cpp velmora_net_records "VELMORA_FUZZ_DOCUMENT=${document}")
endforeach()
velmora_fuzz_define(manifest_attribute manifest_attribute.cpp velmora_actions_server)
velmora_fuzz_define(manifest_text manifest_text.cpp velmora_actions_server)
velmora_fuzz_define(fold_manifest_line fold_manifest_line.cpp velmora_actions_server)
velmora_fuzz_define(maven_coordinate_path maven_coordinate_path.cpp velmora_actions_server)
velmora_fuzz_define(launcher_profiles launcher_profiles.cpp velmora_actions_client)
velmora_fuzz_define(fill_placeholders fill_placeholders.cpp velmora_translations)
