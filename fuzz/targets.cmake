# The fuzz targets. The including file defines
#   velmora_fuzz_define(NAME SOURCE LIBRARY [DEFINITION...])
# and this list calls it once per target; the seed corpus of a target is fuzz/corpus/NAME.
velmora_fuzz_define(json_value json_value.cpp velmora_json)
velmora_fuzz_define(rfc3339 rfc3339.cpp velmora_json)
foreach(record game_versions intermediary_versions loader_versions intermediary_generations
               generation_libraries maven_version version_manifest version_details)
  velmora_fuzz_define(${record} record.cpp velmora_net_records VELMORA_FUZZ_PARSER=parse_${record})
endforeach()
velmora_fuzz_define(manifest_attribute manifest_attribute.cpp velmora_actions_server)
velmora_fuzz_define(manifest_text manifest_text.cpp velmora_actions_server)
velmora_fuzz_define(fold_manifest_line fold_manifest_line.cpp velmora_actions_server)
velmora_fuzz_define(maven_coordinate_path maven_coordinate_path.cpp velmora_actions_server)
velmora_fuzz_define(launcher_profiles launcher_profiles.cpp velmora_actions_client)
velmora_fuzz_define(fill_placeholders fill_placeholders.cpp velmora_translations)
