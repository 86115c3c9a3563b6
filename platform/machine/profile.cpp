// Parsing of the machine profile.
#include "platform/machine/profile.h"

#include <cstdlib>

#include "platform/machine/printable.h"

namespace zembrot {
namespace {

std::optional<uint32_t> parse_number(std::string_view text, int base) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return value;
}

// "0xNNNN" as a 16-bit number.
std::optional<uint16_t> parse_hex16(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  auto v = parse_number(text.substr(2), 16);
  if (!v || *v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

bool set_switch(std::string_view value, bool* out) {
  if (value == "on") {
    *out = true;
  } else if (value == "off") {
    *out = false;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<Profile> parse_profile(std::string_view text, std::string* error) {
  Profile profile;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (item.empty()) continue;
    size_t eq = item.find('=');
    std::string_view key = item.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
    auto bad_value = [&] {
      *error = "ZEMBROT_MACHINE: bad value '" + printable(value) + "' for " + printable(key);
      return std::nullopt;
    };
    if (key == "cpu") {
      if (value == "386") {
        profile.cpu = CpuKind::k386;
      } else if (value == "286") {
        profile.cpu = CpuKind::k286;
      } else if (value == "v86") {
        profile.cpu = CpuKind::kV86;
      } else {
        return bad_value();
      }
    } else if (key == "mouse") {
      if (!set_switch(value, &profile.mouse)) return bad_value();
    } else if (key == "vga") {
      if (!set_switch(value, &profile.vga)) return bad_value();
    } else if (key == "loadseg") {
      auto v = parse_hex16(value);
      // Below 0x0070 lie the vector table, the BIOS data and room for the first environment.
      if (!v || *v < 0x0070) return bad_value();
      profile.load_segment = *v;
    } else if (key == "memtop") {
      auto v = parse_hex16(value);
      if (!v || *v > 0xA000 || *v < 0x0100) return bad_value();
      profile.memory_top = *v;
    } else if (key == "gus") {
      if (value == "none") {
        profile.gus_port = std::nullopt;
      } else {
        auto v = parse_hex16(value);
        if (!v || (*v & 0xFF0F) != 0x0200) return bad_value();
        profile.gus_port = *v;
      }
    } else if (key == "gusram") {
      auto v = parse_number(value, 10);
      if (!v || (*v != 256 && *v != 512 && *v != 768 && *v != 1024)) return bad_value();
      profile.gus_memory_kib = *v;
    } else if (key == "children") {
      if (value == "nested") {
        profile.children = ChildMode::kNested;
      } else if (value == "process") {
#if ZEMBROT_HAVE_PROCESSES
        profile.children = ChildMode::kProcess;
#else
        *error = "ZEMBROT_MACHINE: children=process needs host processes, which this build has not";
        return std::nullopt;
#endif
      } else {
        return bad_value();
      }
    } else {
      *error = "ZEMBROT_MACHINE: unknown key '" + printable(key) + "'";
      return std::nullopt;
    }
  }
  if (profile.load_segment + 0x0100u > profile.memory_top) {
    *error = "ZEMBROT_MACHINE: loadseg lies above memtop";
    return std::nullopt;
  }
  return profile;
}

std::optional<Profile> profile_from_environment(std::string* error) {
  const char* text = std::getenv("ZEMBROT_MACHINE");
  return parse_profile(text ? text : "", error);
}

}  // namespace zembrot
