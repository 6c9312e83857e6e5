// Writes one array of 100 samples as SOAP text, reflectively through the registry and
// with a writer written by hand for that one type; both give the same text.
#include "brask/Brask.h"
#include "brask/Soap.h"
#include "garvo/Base64.h"
#include "ostra/host-storage.h"
#include "trisk-fixture/fixture.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Halvek::Ref;
using Trisk::Fixture::Sample;

// Builds one array of 100 samples and turns it into SOAP text two ways: through
// Brask::SerializeObjectToSoap, and through HandWriter, which names the members in code. main
// first runs SameText, and a difference ends the process with status 1 before a benchmark starts.
// Both benchmarks build their samples ahead of the timing loop, so the building is not timed.
// HandWriter appends to a string that its caller owns; the order of the calls in One is the order
// of the elements in the text, and unset optional members and null references leave no element at
// all.
Ref<Brask::DataArray<Sample>> MakeSamples() {
   Ref<Brask::DataArray<Sample>> samples = new Brask::DataArray<Sample>();
   for (int i = 0; i < 100; ++i) {
      Ref<Sample> s = new Sample();
      s->baseName = "base-" + std::to_string(i);
      s->baseCount = i;
      // 1000 + i runs from 1000 to 1099, so the number always has four digits and all the names
      // are equally long.
      s->disk = "dev.6000c29" + std::to_string(1000 + i);
      s->eligible = (i % 2) == 0;
      // Makes the escaping run: the element text becomes "Wiping &amp;amp;
      // &amp;lt;checking&amp;gt;".
      s->state = std::string("Wiping & <checking>");
      s->percent = i % 100;
      s->estimate = 1000000L * i;
      s->started = Halvek::System::DateTime::FromUtcSeconds(1700000000 + i);
      // Steps of 0.25 are exact in binary, so the text stays short: sample 3 gives 0.75.
      s->ratio = 0.25f * static_cast<float>(i);
      s->count = -i;
      s->size = 1L << 40;
      s->when = Halvek::System::DateTime::FromUtcSeconds(86400);
      s->flag = true;
      s->ratioOpt = 1.5f;
      // Eight bytes encode to 12 base64 characters, the last one a padding sign.
      s->blob = Brask::Binary{1, 2, 3, 4, 5, 6, 7, 8};
      s->host = new Brask::MoRef("ostra.HostSystem", "host-" + std::to_string(i));
      // The quotes reach the text unchanged, because they are special in attributes and this is
      // element text.
      s->GetNames()->Append("disk \"a\"");
      s->GetNames()->Append("disk b");
      s->GetSizes()->Append(10);
      s->GetSizes()->Append(20);
      s->password = std::string("secret");
      s->token = "token";
      samples->Append(s.GetPtr());
   }
   return samples;
}

// The hand-written writer: the same text, member by member.
class HandWriter {
public:
   // Keeps a reference and does not clear the string, so the string must outlive the writer and
   // new text goes after what it already holds.
   explicit HandWriter(std::string& out) : _out(out) {}

   void Samples(const Brask::DataArray<Sample>& samples) {
      _out += "<object xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xsi:type=\"ArrayOfFixtureSample\">";
      for (const auto& s : samples.GetValues()) {
         _out += "<FixtureSample>";
         One(*s);
         _out += "</FixtureSample>";
      }
      _out += "</object>";
   }

private:
   // Must write the members in the same order as the reflective writer, or SameText fails. A
   // member added to Sample needs its line here, at the matching place, once MakeSamples fills it.
   void One(const Sample& s) {
      Text("baseName", s.baseName);
      if (s.baseCount.IsSet()) Number("baseCount", s.baseCount.GetValue());
      Text("disk", s.disk);
      Raw("eligible", s.eligible ? "true" : "false");
      if (s.state.IsSet()) Text("state", s.state.GetValue());
      if (s.percent.IsSet()) Number("percent", s.percent.GetValue());
      if (s.estimate.IsSet()) Number("estimate", s.estimate.GetValue());
      if (s.started.IsSet()) Raw("started", s.started.GetValue().ToString());
      Float("ratio", s.ratio);
      Number("count", s.count);
      Number("size", s.size);
      Raw("when", s.when.ToString());
      if (s.flag.IsSet()) Raw("flag", s.flag.GetValue() ? "true" : "false");
      if (s.ratioOpt.IsSet()) Float("ratioOpt", s.ratioOpt.GetValue());
      Base64("blob", s.blob);
      if (s.host) Ref_("host", *s.host);
      // A list has no element around it: each item repeats the member's name, so the two names
      // give two names elements in a row.
      if (s.names) for (const std::string& n : s.names->GetValues()) Text("names", n);
      if (s.sizes) for (long v : s.sizes->GetValues()) Number("sizes", v);
      if (s.hosts) for (const auto& h : s.hosts->GetValues()) Ref_("hosts", *h);
      if (s.password.IsSet()) Text("password", s.password.GetValue());
      Text("token", s.token);
      // The member ends in an underscore because namespace is a C++ keyword; the element name does
      // not have it.
      if (s.namespace_.IsSet()) Text("namespace", s.namespace_.GetValue());
   }

   void Open(const char* name) {
      _out += '<';
      _out += name;
      _out += '>';
   }
   void Close(const char* name) {
      _out += "</";
      _out += name;
      _out += '>';
   }
   // Appends the text without escaping, so it suits values that cannot hold markup, such as true,
   // false and base64. Free text goes through Text.
   void Raw(const char* name, const std::string& text) {
      Open(name);
      _out += text;
      Close(name);
   }
   // An empty string is still written, as a self-closing element, which keeps it apart from an
   // unset optional member.
   void Text(const char* name, const std::string& text) {
      if (text.empty()) {
         _out += '<';
         _out += name;
         _out += "/>";
         return;
      }
      Open(name);
      Escape(text, false);
      Close(name);
   }
   void Number(const char* name, long value) {
      Open(name);
      // The longest 64-bit value, with its sign, takes 20 characters, so 24 are enough. to_chars
      // adds no terminating null, hence the append by pointer range.
      char buffer[24];
      _out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
      Close(name);
   }
   void Float(const char* name, float value) {
      Open(name);
      char buffer[32];
      // Without a precision, to_chars gives the shortest text that reads back as the same float:
      // 1.5f becomes 1.5.
      _out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
      Close(name);
   }
   void Base64(const char* name, const Brask::Binary& value) {
      char* encoded = nullptr;
      Base64_EasyEncode(value.data(), value.size(), &encoded);
      Raw(name, encoded);
      // The encoder hands over a malloc buffer; Raw has copied it into the output by now.
      std::free(encoded);
   }
   void Ref_(const char* name, const Brask::MoRef& ref) {
      _out += '<';
      _out += name;
      _out += " type=\"";
      Escape(ref.GetTypeName(), true);
      _out += '"';
      if (ref.GetId().empty()) {
         _out += "/>";
         return;
      }
      _out += '>';
      Escape(ref.GetId(), false);
      Close(name);
   }
   // Goes through the text once, character by character, so the ampersand of an inserted entity is
   // not escaped again. A quote is replaced in attributes alone, where it would end the value.
   void Escape(const std::string& text, bool attribute) {
      for (char c : text) {
         switch (c) {
         case '&': _out += "&amp;"; break;
         case '<': _out += "&lt;"; break;
         case '>': _out += "&gt;"; break;
         case '"':
            if (attribute) {
               _out += "&quot;";
            } else {
               _out += c;
            }
            break;
         default: _out += c;
         }
      }
   }

   std::string& _out;
};

void BM_ReflectiveWriter(benchmark::State& state) {
   Ref<Brask::DataArray<Sample>> samples = MakeSamples();
   std::size_t bytes = 0;
   for (auto _ : state) {
      std::string text = Brask::SerializeObjectToSoap(samples.GetPtr());
      bytes = text.size();
      benchmark::DoNotOptimize(text.data());
   }
   // bytes is the size of one text, so the total is that size times the iterations.
   state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_ReflectiveWriter);

void BM_HandWrittenWriter(benchmark::State& state) {
   Ref<Brask::DataArray<Sample>> samples = MakeSamples();
   std::size_t bytes = 0;
   for (auto _ : state) {
      std::string text;
      // A new string per iteration, as the reflective call also returns a new one; reserving saves
      // the first reallocations, and a longer text still grows.
      text.reserve(16384);
      HandWriter(text).Samples(*samples);
      bytes = text.size();
      benchmark::DoNotOptimize(text.data());
   }
   state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_HandWrittenWriter);

// Both writers must make the same text, or the comparison means nothing.
bool SameText() {
   Ref<Brask::DataArray<Sample>> samples = MakeSamples();
   std::string hand;
   HandWriter(hand).Samples(*samples);
   std::string reflective = Brask::SerializeObjectToSoap(samples.GetPtr());
   if (hand != reflective) {
      // Shows at most the first 600 characters of each text, so a difference further on does not
      // appear in the message.
      std::fprintf(stderr, "the two writers differ:\n%s\n%s\n", hand.substr(0, 600).c_str(),
                   reflective.substr(0, 600).c_str());
      return false;
   }
   return true;
}

} // namespace

int main(int argc, char** argv) {
   // The check has to come before the benchmarks, which is why main is written out here instead of
   // using BENCHMARK_MAIN.
   if (!SameText()) {
      return 1;
   }
   benchmark::Initialize(&argc, argv);
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   return 0;
}
