# Unity batches for the checked trees (MEDIVANE_FAST_BUILD): a target's .cpp
# files compile a batch at a time, each batch a generated file that includes
# its members, so the Qt, JSON and test headers are parsed once a batch rather
# than once a file.
#
# CMake's own unity build includes the members by absolute path, which puts the
# checkout's folder into the text the compiler cache hashes and into every
# __FILE__: a fresh clone elsewhere would then miss the cache entirely. These
# batches include their members by paths relative to themselves instead.
#
# medivane_unity(TARGET [ALONE file.cpp ...]): ALONE names files that keep a
# translation unit of their own (file-local names that clash with another's).
function(medivane_unity target)
  if(NOT MEDIVANE_FAST_BUILD)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ALONE")
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(members)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE abs)
      set(alone FALSE)
      foreach(a IN LISTS arg_ALONE)
        if(abs MATCHES "/${a}$")
          set(alone TRUE)
        endif()
      endforeach()
      if(NOT alone)
        list(APPEND members "${abs}")
      endif()
    endif()
  endforeach()
  list(SORT members)
  set(batch_dir "${CMAKE_CURRENT_BINARY_DIR}/unity")
  set(batch_size 8)
  set(batches)
  set(text "")
  set(count 0)
  set(index 0)
  foreach(m IN LISTS members)
    file(RELATIVE_PATH rel "${batch_dir}" "${m}")
    string(APPEND text "#include \"${rel}\"\n")
    set_source_files_properties("${m}" TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
    if(count EQUAL batch_size)
      set(batch "${batch_dir}/${target}_${index}.cpp")
      file(CONFIGURE OUTPUT "${batch}" CONTENT "${text}" @ONLY)
      list(APPEND batches "${batch}")
      math(EXPR index "${index} + 1")
      set(text "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    set(batch "${batch_dir}/${target}_${index}.cpp")
    file(CONFIGURE OUTPUT "${batch}" CONTENT "${text}" @ONLY)
    list(APPEND batches "${batch}")
  endif()
  target_sources(${target} PRIVATE ${batches})
endfunction()
