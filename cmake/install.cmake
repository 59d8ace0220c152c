# Where an installation puts things, as Debian's plug-in packages do: VST 2.4 libraries in
# lib/vst, LV2 bundles in lib/lv2, CLAP plug-ins in lib/clap, VST3 bundles in lib/vst3. tools/package stages the packages with these rules;
# `cmake --install build/<target> --prefix /usr/local` installs the same files by hand.

# Plain lib, not the multiarch folder a /usr prefix would give: hosts look in lib/vst and lib/lv2.
install(FILES $<TARGET_FILE:tavimor_vst2> DESTINATION lib/vst RENAME tavimor.so
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The LV2 bundle: the folder holding the binary and its Turtle.
install(DIRECTORY ${TAVIMOR_LV2_BUNDLE}/ DESTINATION lib/lv2/tavimor.lv2
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(FILES $<TARGET_FILE:tavimor_clap> DESTINATION lib/clap
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The VST3 bundle, as hosts look for it in lib/vst3.
install(DIRECTORY ${TAVIMOR_VST3_BUNDLE} DESTINATION lib/vst3
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The editor, in a folder of its own: no program links it, the plug-ins load it by this path.
if(TARGET tavimor_editor)
    install(FILES $<TARGET_FILE:tavimor_editor> DESTINATION lib/tavimor
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

if(TARGET tavimor-render)
    install(TARGETS tavimor-render RUNTIME DESTINATION bin)
endif()

install(FILES ${CMAKE_CURRENT_LIST_DIR}/../README.md DESTINATION share/doc/tavimor)
