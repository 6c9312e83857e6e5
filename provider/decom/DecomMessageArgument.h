// One named argument of a decommission message.
#pragma once

#include "brask/Brask.h"
#include "halvek/Ref.h"

namespace Nerra {

inline Halvek::Ref<Brask::KeyAnyValue> MakeMessageArgument(const char* key, Brask::Any* value) {
   Halvek::Ref<Brask::KeyAnyValue> argument = new Brask::KeyAnyValue();
   argument->key = key;
   argument->value = value;
   return argument;
}

} // namespace Nerra
