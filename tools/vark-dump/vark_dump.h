// vark-dump: prints a Vark document one item a line: the frame nodes, the records, the
// header node and every content node with its resolved rectangle. The document is read
// as the page server sends it (the bytes of one response's document) or as a saved copy.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Prints the document's lines to `out`. 0 when the document reads to the end of its
// nodes section; otherwise the reader's status, with `error` saying what is wrong and
// where. Needs the runtime's node classes (VarkNode_globalsModule).
int VarkDump_print(FILE* out, const uint8_t* bytes, uint32_t length, std::string* error);
