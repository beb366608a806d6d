# SPDX-License-Identifier: MIT
# Writes the window's source that embeds the stored layout and the icon, as a
# build step, so that editing either rebuilds the programs that embed them.
#
#   cmake -DLAYOUT=FILE -DICON=FILE -DAPP_ID=ID -DTEMPLATE=FILE -DOUTPUT=FILE -P embed.cmake
file(READ ${LAYOUT} LAYOUT)
file(READ ${ICON} ICON)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
