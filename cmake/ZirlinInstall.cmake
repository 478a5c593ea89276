# What `cmake --install` puts where, under the prefix (/usr/local unless told
# otherwise; scripts/package.sh installs to /usr for the Debian package):
#   bin/               the app and the render tool, with their manual pages
#   share/applications, share/icons/hicolor
#                      a desktop entry and icon, so the app shows in desktop menus
#   share/doc/zirlin-verb  copyright and licences, the font's included
#   lib/vst3, lib/lv2  the plug-in bundles, in the folders hosts scan (the formats'
#                      own places, not the multiarch library folder)
include(GNUInstallDirs)
set(ZIRLIN_INSTALL_VST3DIR lib/vst3 CACHE STRING "Folder for the VST3 bundle, under the prefix")
set(ZIRLIN_INSTALL_LV2DIR lib/lv2 CACHE STRING "Folder for the LV2 bundle, under the prefix")

set(artefacts ${CMAKE_BINARY_DIR}/ZirlinVerb_artefacts/$<CONFIG>)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS ZirlinVerb_Standalone zirlin-verb-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${artefacts}/VST3/zirlin-verb.vst3 DESTINATION ${ZIRLIN_INSTALL_VST3DIR} USE_SOURCE_PERMISSIONS)
install(DIRECTORY ${artefacts}/LV2/zirlin-verb.lv2 DESTINATION ${ZIRLIN_INSTALL_LV2DIR} USE_SOURCE_PERMISSIONS)

install(FILES ${packaging}/zirlin-verb.1 ${packaging}/zirlin-verb-render.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/zirlin-verb.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/zirlin-verb.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${packaging}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
