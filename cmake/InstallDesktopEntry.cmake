# Run by `cmake --install`: writes the desktop entry for the program installed under
# CMAKE_INSTALL_PREFIX (known only now, as --prefix may change it) and installs it into
# <data folder>/applications. Set before this runs: CORVANE_DESKTOP_TEMPLATE, CORVANE_DESKTOP_WORK,
# CORVANE_INSTALL_BINDIR, CORVANE_INSTALL_DATADIR (relative to the prefix, or absolute).

# CMake takes a backslash for a folder separator, and a line break would end the entry's line.
if(CMAKE_INSTALL_PREFIX MATCHES "[\r\n\\]")
  message(FATAL_ERROR
          "The installation prefix must not hold a line break or a backslash: ${CMAKE_INSTALL_PREFIX}")
endif()
# A relative prefix means the folder `cmake --install` runs in, which is the current source folder
# while it runs.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(executable "${prefix}/${CORVANE_INSTALL_BINDIR}/corvane")

# The path goes into the entry as data, never as a command: Exec quotes it (a backslash before
# ", ` and $ inside the quotes, % doubled as field codes are), and as a string value the key
# file then escapes each of those backslashes once more.
string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" exec_value "${executable}")
string(REPLACE "%" "%%" exec_value "${exec_value}")
set(exec_value "\"${exec_value}\"")

file(READ "${CORVANE_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@TRYEXEC@" "${executable}" entry "${entry}")
string(REPLACE "@EXEC@" "${exec_value}" entry "${entry}")
# A folder of its own for each run, as several installs from one build may run at once.
string(RANDOM LENGTH 16 run)
set(work "${CORVANE_DESKTOP_WORK}/${run}")
file(WRITE "${work}/org.corvane.Corvane.desktop" "${entry}")

if(IS_ABSOLUTE "${CORVANE_INSTALL_DATADIR}")
  set(datadir "${CORVANE_INSTALL_DATADIR}")
else()
  set(datadir "${prefix}/${CORVANE_INSTALL_DATADIR}")
endif()
file(INSTALL "${work}/org.corvane.Corvane.desktop" DESTINATION "${datadir}/applications")
file(REMOVE_RECURSE "${work}")
