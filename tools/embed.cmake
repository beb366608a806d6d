# SPDX-License-Identifier: MIT
# Writes the window's source that embeds the stored layout, as a build step,
# so that editing the layout rebuilds the programs that embed it.
#
#   cmake -DLAYOUT=FILE -DAPP_ID=ID -DTEMPLATE=FILE -DOUTPUT=FILE -P embed.cmake
file(READ ${LAYOUT} LAYOUT)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
