# The instance and launcher-profile icon; tools/make_icon.py draws it.
velmora_embed(velmora_resources icon_png ${PROJECT_SOURCE_DIR}/resources/icon/velmora.png)
