// Our layer in place of the system clipboard: the plain text to paste into the console.
#pragma once

// Copies the clipboard's text into out as single bytes (characters outside ASCII are
// dropped), cut to size - 1. False when no video system is up or it holds no text.
bool Plat_ClipboardText(char *out, int size);
