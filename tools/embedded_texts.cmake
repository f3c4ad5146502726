# Text files compiled into the program: the scripts it installs into DAWs.
# Each becomes one function returning its bytes (see embed_text.cmake).
function(tolvane_embed_text target input header function)
  get_filename_component(stem ${input} NAME_WE)
  set(output ${CMAKE_BINARY_DIR}/generated/embedded_${stem}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/${input} -DOUTPUT=${output}
            -DHEADER=${header} -DFUNCTION=${function} -P ${CMAKE_SOURCE_DIR}/tools/embed_text.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/${input} ${CMAKE_SOURCE_DIR}/tools/embed_text.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  # Alone in its unit: a change of the script recompiles its table only.
  set_source_files_properties(${output} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

tolvane_embed_text(tolvane_core core/connect/bridge/reaper_bridge.lua
  core/connect/bridge/reaper_bridge_script.h reaper_bridge_template)
tolvane_embed_text(tolvane_core core/connect/resolve/tolvane_resolve.py
  core/connect/resolve/resolve_helper.h resolve_helper_script)
tolvane_embed_text(tolvane_core core/connect/tolvane_ableton.py
  core/connect/ableton_script.h ableton_bridge_template)
