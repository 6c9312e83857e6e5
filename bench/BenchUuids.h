// UUID texts of a benchmark's simulated host: one per group and index.
#pragma once

#include <cstdio>
#include <string>

inline std::string Uuid(unsigned group, unsigned index) {
   char text[40];
   std::snprintf(text, sizeof text, "52c1%04x-0000-0000-0000-%012x", group, index);
   return text;
}
