# The text templates of the MMC/Prism instance files, embedded byte for byte (CR LF kept).
velmora_embed(velmora_resources instance_cfg_template
              ${PROJECT_SOURCE_DIR}/resources/templates/instance.cfg)
velmora_embed(velmora_resources mmc_pack_template
              ${PROJECT_SOURCE_DIR}/resources/templates/mmc-pack.json)
velmora_embed(velmora_resources intermediary_patch_template
              ${PROJECT_SOURCE_DIR}/resources/templates/intermediary-patch.json)
