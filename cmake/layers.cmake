# The layers of the code base, lowest first: each names the folder it lives in and the layers it
# stands on directly. A file may include its own layer and the layers below it, never one above
# or beside it. Read by the build (include roots, link checks) and by check-layers.cmake.
set(KS_LAYERS)
macro(ks_layer name folder)
  list(APPEND KS_LAYERS ${name})
  set(KS_LAYER_DIR_${name} ${folder})
  set(KS_LAYER_BELOW_${name})
  foreach(_ks_used ${ARGN})
    list(APPEND KS_LAYER_BELOW_${name} ${_ks_used} ${KS_LAYER_BELOW_${_ks_used}})
  endforeach()
  list(REMOVE_DUPLICATES KS_LAYER_BELOW_${name})
endmacro()

#        layer      folder          stands directly on
ks_layer(win        platform/win)
ks_layer(adsi       platform/adsi   win)
ks_layer(winui      platform/winui  win)
ks_layer(mfc        platform/mfc    winui)
ks_layer(bcg        platform/bcg    mfc)
ks_layer(directory  directory       bcg adsi)
ks_layer(res        res             mfc)
ks_layer(report     report          directory res)
ks_layer(app        app             report)

# The directory side builds without Qt: no Qt header in these folders, no Qt in their link.
set(KS_QT_FREE_LAYERS win adsi)

if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

# The platform layers are included by folder ("win/filetime.h"). Each gets an include root of its
# own in the build tree that holds only its folder, so the compiler sees a layer's headers only
# through a link to that layer or to one above it.
function(ks_layer_include_root target layer)
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${KS_LAYER_DIR_${layer}} ${root}/${layer} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# Every library in the link closure of target, to the bottom.
function(ks_link_closure target out)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(TARGET ${t})
      get_target_property(type ${t} TYPE)
      set(libs)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(own ${t} LINK_LIBRARIES)
        if(own)
          list(APPEND libs ${own})
        endif()
      endif()
      get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
      if(iface)
        list(APPEND libs ${iface})
      endif()
      foreach(lib ${libs})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        list(APPEND todo ${lib})
      endforeach()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Called once every layer's library (ks_<layer>) exists: no Qt in the link of the Qt-free layers,
# and no library compiles before check-layers.cmake has passed over the sources.
function(ks_enforce_layers)
  foreach(layer ${KS_QT_FREE_LAYERS})
    ks_link_closure(ks_${layer} closure)
    foreach(lib ${closure})
      if(lib MATCHES "^Qt|^\\$<.*Qt")
        message(FATAL_ERROR "ks_${layer} must build without Qt, but its link reaches ${lib}")
      endif()
    endforeach()
  endforeach()

  set(sources)
  foreach(layer ${KS_LAYERS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${KS_LAYER_DIR_${layer}}/*.h ${PROJECT_SOURCE_DIR}/${KS_LAYER_DIR_${layer}}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/layers/checked.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DKS_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DKS_STAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/check-layers.cmake
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/layers.cmake ${PROJECT_SOURCE_DIR}/cmake/check-layers.cmake
    COMMENT "Checking the includes against the layers"
    VERBATIM)
  add_custom_target(ks_layer_check ALL DEPENDS ${stamp})
  foreach(layer ${KS_LAYERS})
    add_dependencies(ks_${layer} ks_layer_check)
  endforeach()
endfunction()
