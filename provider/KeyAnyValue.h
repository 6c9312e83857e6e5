// One key with its value, as messages, arguments and property lists carry them.
#pragma once

#include "brask/Brask.h"
#include "halvek/Ref.h"

#include <string>

namespace Nerra {

inline Halvek::Ref<Brask::KeyAnyValue> MakeKeyAnyValue(const std::string& key, Brask::Any* value) {
   Halvek::Ref<Brask::KeyAnyValue> entry = new Brask::KeyAnyValue();
   entry->key = key;
   entry->value = value;
   return entry;
}

} // namespace Nerra
