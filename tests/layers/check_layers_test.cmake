# Runs check-layers.cmake over a tree written here: every "bad" line must be reported with its
# file and line, and nothing in the files that keep to the layers.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${KS_WORK})

function(put path)
  list(JOIN ARGN "\n" text)
  file(WRITE ${KS_WORK}/${path} "${text}\n")
endfunction()

# Allowed: own folder, layers below, bare names of a lower program folder, Qt above the Qt-free.
put(platform/win/wintypes.h "#pragma once" "#include <cstdint>")
put(platform/bcg/grid.cpp "#include \"grid.h\"" "#include \"mfc/cstring.h\"" "#include \"win/wintypes.h\""
    "#include <QWidget>")
put(platform/bcg/grid.h "#pragma once")
put(directory/Conn.h "#pragma once" "#include \"bcg/grid.h\"" "#include \"adsi/adsi.h\"")
put(report/Dlg.h "#pragma once" "#include \"Conn.h\"" "#include \"resource.h\"")
put(res/resource.h "#pragma once")

# Rejected, one of each kind.
put(platform/win/up.cpp "// climbs" "#include \"winui/winuser.h\"")
put(platform/win/qt.cpp "#include \"wintypes.h\"" "#include <QString>")
put(platform/adsi/climb.cpp "#include \"../win/wintypes.h\"")
put(platform/adsi/beside.cpp "#include \"mfc/cstring.h\"")
put(directory/Up.cpp "#include \"Conn.h\"" "" "#include \"Dlg.h\"")
put(res/side.cpp "# include \"Conn.h\"")

execute_process(COMMAND ${CMAKE_COMMAND} -DKS_SOURCE_DIR=${KS_WORK} -P ${KS_CHECK}
  RESULT_VARIABLE status ERROR_VARIABLE out OUTPUT_VARIABLE out2)
string(APPEND out "${out2}")
string(REGEX REPLACE "[ \n]+" " " out "${out}")
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with forbidden includes:\n${out}")
endif()
foreach(expected
    "platform/win/up.cpp:2: #include \"winui/winuser.h\" reaches layer winui"
    "platform/win/qt.cpp:2: #include <QString> is a Qt header"
    "platform/adsi/climb.cpp:1: #include \"../win/wintypes.h\" climbs"
    "platform/adsi/beside.cpp:1: #include \"mfc/cstring.h\" reaches layer mfc"
    "directory/Up.cpp:3: #include \"Dlg.h\" reaches layer report"
    "res/side.cpp:1: # include \"Conn.h\" reaches layer directory")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${expected}\n${out}")
  endif()
endforeach()
foreach(clean grid.cpp grid.h Conn.h Dlg.h wintypes.h resource.h)
  if(out MATCHES "/${clean}:")
    message(FATAL_ERROR "${clean} keeps to the layers but was reported:\n${out}")
  endif()
endforeach()
message(STATUS "all six forbidden includes reported")
