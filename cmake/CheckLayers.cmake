cmake_minimum_required(VERSION 3.25)
# Fails when a core source reaches the wrong way: a Qt header anywhere in the core, or an
# include of a layer that is not below its own. Run as `cmake -DSOURCE_DIR=src -P ...`.
set(allowed_base base)
set(allowed_imaging imaging base)
set(allowed_page page base)
set(allowed_gallery gallery imaging page base)

set(faults "")
foreach(layer base imaging page gallery)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      if(line MATCHES "[<\"](Q[A-Za-z]*|Qt[A-Za-z]*/[^>\"]*)[>\"]")
        string(APPEND faults "\n  ${source}: ${line} (no Qt in the core)")
      elseif(line MATCHES "\"([a-z]+)/[^\"]*\"")
        set(target_layer ${CMAKE_MATCH_1})
        if(target_layer MATCHES "^(base|imaging|page|gallery|cli|form|app)$"
           AND NOT target_layer IN_LIST allowed_${layer})
          string(APPEND faults "\n  ${source}: ${line} (${layer} may not use ${target_layer})")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# The desktop program is built for Windows with Qt's own kit, so its sources call nothing that
# only POSIX systems have: what they need of the system comes through Qt or the core.
foreach(front app form)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${front}/*.h ${SOURCE_DIR}/${front}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line IN LISTS includes)
      if(line MATCHES "<(unistd|fcntl|dirent|pthread|termios|poll|dlfcn|pwd|grp|spawn|syslog|signal|libgen|glob|fnmatch|wordexp|sys/[^>]*|netinet/[^>]*|arpa/[^>]*)\\.h>")
        string(APPEND faults "\n  ${source}: ${line} (POSIX only: the desktop program builds for Windows)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Sources reach the wrong way:${faults}")
endif()
