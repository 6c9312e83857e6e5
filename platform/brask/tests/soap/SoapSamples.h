/*
 * Builds a Sample whose values a text encoding can easily damage: numbers beyond 32 bits, raw
 * bytes, an empty string, optional values and nested objects. Each call makes a fresh object, so a
 * caller may change its own.
 */
#pragma once

// Values of the fixture unit that tests, seeds and benchmarks share.
#include "brask/Brask.h"
#include "ostra/host-storage.h"
#include "trisk-fixture/fixture.h"

#include <string>

namespace SoapTest {

using Halvek::Ref;
using Trisk::Fixture::Sample;

// A Sample with every member kind set, its inherited fields included.
inline Ref<Sample> MakeFullSample() {
   Ref<Sample> s = new Sample();
   s->baseName = "base";
   s->baseCount = 7;
   s->disk = "dev.6000";
   s->eligible = true;
   Ref<Brask::LocalizableMessage> message = new Brask::LocalizableMessage();
   message->key = "disk.ineligible";
   message->message = std::string("in use");
   Ref<Brask::KeyAnyValue> arg = new Brask::KeyAnyValue();
   arg->key = "count";
   arg->value = new Brask::Primitive<int>(3);
   message->GetArg()->Append(arg.GetPtr());
   s->message = message;
   s->state = std::string("Wiping");
   s->percent = 42;
   s->estimate = 1234567890123L;
   s->started = Halvek::System::DateTime::FromUtcTime(1700000000123456);
   // 0.1 has no exact binary form, so a text form needs enough digits to give back the same float.
   s->ratio = 0.1f;
   s->count = -5;
   // Below the 32-bit minimum of -2147483648, so a detour through int would change it.
   s->size = -9000000000L;
   s->when = Halvek::System::DateTime::FromUtcSeconds(86400);
   s->flag = false;
   s->ratioOpt = 3.5e-8f;
   s->blob = Brask::Binary{0x00, 0xff, 0x10, 0x3c};
   s->host = new Brask::MoRef("ostra.HostSystem", "host-12");
   s->GetCacheDisks()->Append(new Ostra::Host::ScsiDisk());
   s->GetNames()->Append("a");
   // An empty element still counts: the list has length 2.
   s->GetNames()->Append("");
   s->GetSizes()->Append(1);
   s->GetSizes()->Append(-2);
   Ref<Brask::MoRef> guided = new Brask::MoRef("ostra.HostSystem", "host-13");
   guided->SetServerGuid("guid-1");
   s->GetHosts()->Append(guided.GetPtr());
   s->password = std::string("hunter2");
   s->token = "tok";
   s->namespace_ = std::string("ns");
   // The child sets just three fields; its other members keep what the constructor gave them.
   Ref<Sample> child = new Sample();
   child->disk = "child";
   child->token = "t2";
   child->host = new Brask::MoRef("ostra.HostSystem", "host-14");
   s->child = child;
   return s;
}

} // namespace SoapTest
