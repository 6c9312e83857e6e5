// Lets a test that loads this module ask its accessors without naming mangled symbols.
#include "trisk-held/held.h"

extern "C" __attribute__((visibility("default"))) const void* TriskHeldThingType() {
   return Brask::GetDoType<Trisk::Held::Thing>();
}

extern "C" __attribute__((visibility("default"))) const void* TriskHeldColorType() {
   return Brask::GetEnumType<Trisk::Held::Color>();
}
