# Every source folder is one library whose sources are found by glob, so that
# adding a file never needs a build-file edit. A folder without sources yet
# becomes an interface library, so the dependency graph is stable from day one.
#
# Each library also records the source folders it holds and the folders it
# may include from (its own and those of every vorlanta library it links,
# directly or through them); vorlanta_layer_checks() turns that into the
# build-time include check of cmake/CheckLayers.cmake.
function(vorlanta_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  set(has_cpp FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_precompile_headers(${name} PRIVATE
      <QtCore/QString> <QtCore/QStringList> <QtCore/QDateTime> <QtCore/QObject>
      <QtCore/QVariant> <QtCore/QHash> <QtCore/QList> <memory> <vector> <functional>)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  vorlanta_layer(${name} DIRS ${ARG_DIRS} DEPS ${ARG_DEPS} SOURCES ${sources})
endfunction()

# Records a target's place in the layers for vorlanta_layer_checks(): the
# folders it holds (DIRS), the targets it links (DEPS; only layered ones
# count) and its SOURCES. vorlanta_library() calls it; a target built
# another way calls it itself.
function(vorlanta_layer name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;SOURCES" ${ARGN})
  set(visible ${ARG_DIRS})
  get_property(known GLOBAL PROPERTY VORLANTA_LIBRARIES)
  foreach(dep IN LISTS ARG_DEPS)
    if(dep IN_LIST known)
      get_property(dep_visible GLOBAL PROPERTY VORLANTA_VISIBLE_${dep})
      list(APPEND visible ${dep_visible})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL APPEND PROPERTY VORLANTA_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY VORLANTA_DIRS_${name} ${ARG_DIRS})
  set_property(GLOBAL PROPERTY VORLANTA_VISIBLE_${name} ${visible})
  set_property(GLOBAL PROPERTY VORLANTA_SOURCES_${name} ${ARG_SOURCES})
endfunction()

# "dir=library" for every source folder of every library recorded by
# vorlanta_layer: the checker's map from a header's folder to its library.
function(vorlanta_layer_folders out)
  get_property(libraries GLOBAL PROPERTY VORLANTA_LIBRARIES)
  set(folders)
  foreach(lib IN LISTS libraries)
    get_property(dirs GLOBAL PROPERTY VORLANTA_DIRS_${lib})
    foreach(dir IN LISTS dirs)
      list(APPEND folders "${dir}=${lib}")
    endforeach()
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# A build step for `target`, run before it compiles and again whenever one
# of `sources` changes, that fails the build when a source includes a folder
# outside `visible` (see cmake/CheckLayers.cmake).
function(vorlanta_layer_check target sources visible comment)
  vorlanta_layer_folders(folders)
  set(checker ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake)
  set(exceptions ${PROJECT_SOURCE_DIR}/cmake/layer-exceptions.txt)
  set(input ${CMAKE_BINARY_DIR}/layers/${target}.cmake)
  set(checked ${CMAKE_BINARY_DIR}/layers/${target}.checked)
  file(CONFIGURE OUTPUT ${input} CONTENT
"set(LIBRARY \"${target}\")
set(SOURCE_ROOT \"${PROJECT_SOURCE_DIR}\")
set(FOLDERS \"${folders}\")
set(VISIBLE \"${visible}\")
set(SOURCES \"${sources}\")
set(EXCEPTIONS \"${exceptions}\")
")
  add_custom_command(
    OUTPUT ${checked}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -P ${checker}
    COMMAND ${CMAKE_COMMAND} -E touch ${checked}
    DEPENDS ${sources} ${input} ${checker} ${exceptions}
    COMMENT "${comment}"
    VERBATIM)
  add_custom_target(${target}_layers DEPENDS ${checked})
  add_dependencies(${target} ${target}_layers)
endfunction()

# The layer check of every library recorded by vorlanta_layer against what
# it links. Call once, after the last library.
function(vorlanta_layer_checks)
  get_property(libraries GLOBAL PROPERTY VORLANTA_LIBRARIES)
  foreach(lib IN LISTS libraries)
    get_property(sources GLOBAL PROPERTY VORLANTA_SOURCES_${lib})
    get_property(visible GLOBAL PROPERTY VORLANTA_VISIBLE_${lib})
    vorlanta_layer_check(${lib} "${sources}" "${visible}" "Checking the includes of ${lib} against its layer")
  endforeach()
endfunction()
