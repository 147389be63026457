# Writes the man pages of `vantrel` from its own --help into OUT: vantrel.1 and
# vantrel-SUBCOMMAND.1 for each subcommand it lists; adds the written pages EXTRA,
# then gzips every page in OUT.
# cmake -DVANTREL=<program> -DHELP2MAN=<help2man> -DGZIP=<gzip> -DOUT=<dir>
#       -DVERSION=<version> -DEXTRA=<pages> -P ManPages.cmake
# Scratch files beside OUT, which holds the pages only.
set(work ${OUT}-work)
file(MAKE_DIRECTORY ${OUT} ${work}/bin)
# The program keeps a log in its data folder: not in the builder's home.
set(ENV{LOCALAPPDATA} ${work}/appdata)

execute_process(COMMAND ${VANTREL} --help OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
if(NOT help MATCHES "\nSubcommands:\n(.*)$")
  message(FATAL_ERROR "vantrel --help lists no subcommands:\n${help}")
endif()
string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
set(subcommands)
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([a-z][a-z0-9-]*) +(.+)$")
    list(APPEND subcommands ${CMAKE_MATCH_1})
    set(summary_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()

set(see_also ".BR vantrel (1),\n.BR vantrel-file-manager (1)")
foreach(sub IN LISTS subcommands)
  string(APPEND see_also ",\n.BR vantrel-${sub} (1)")
endforeach()

file(WRITE ${work}/vantrel.h2m "[FILES]
.TP
.I $LOCALAPPDATA/VantrelFileManager/app.log
the log, shared with the window program; without
.BR LOCALAPPDATA ,
in
.IR ~/AppData/Local/VantrelFileManager/ .
[EXIT STATUS]
0 when the output was written, 1 when not, 2 for a usage error.
[SEE ALSO]
${see_also}
")

function(help2man page name summary)
  execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1
                          "--source=vantrel ${VERSION}" "--name=${summary}" ${ARGN}
                          --include=${work}/vantrel.h2m --output=${OUT}/${page}.1 ${name}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# help2man runs a program with --help: a two-line program runs vantrel (or one of
# its subcommands) under its installed name, which the usage lines show.
function(wrapper name)
  file(WRITE ${work}/bin/${name} "#!/bin/bash\nexec -a vantrel '${VANTREL}' ${ARGN} \"$@\"\n")
  file(CHMOD ${work}/bin/${name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

wrapper(vantrel)
help2man(vantrel ${work}/bin/vantrel "the command-line companion of Vantrel File Manager")
foreach(sub IN LISTS subcommands)
  wrapper(vantrel-${sub} ${sub})
  set(wrapper ${work}/bin/vantrel-${sub})
  # A man page's name line starts in lower case.
  string(SUBSTRING "${summary_${sub}}" 0 1 first)
  string(SUBSTRING "${summary_${sub}}" 1 -1 rest)
  string(TOLOWER "${first}" first)
  help2man(vantrel-${sub} ${wrapper} "${first}${rest}" "--version-string=vantrel-${sub} ${VERSION}")
endforeach()

file(COPY ${EXTRA} DESTINATION ${OUT})
file(GLOB pages ${OUT}/*.1)
execute_process(COMMAND ${GZIP} -9nf ${pages} COMMAND_ERROR_IS_FATAL ANY)
