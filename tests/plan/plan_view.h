// Plans shown as short texts relative to the source root and the destination, so that tests
// can compare whole plans at a glance.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model/overloaded.h"
#include "plan/plan_item.h"

namespace quorvel::test {

inline std::string rel_text(const std::filesystem::path& p, const std::filesystem::path& base) {
  auto rel = p.lexically_relative(base);
  return rel.empty() || rel.native().starts_with("..") ? p.generic_string() : rel.generic_string();
}

// "src -> dst" for a copy, "WRITE dst" for a generated file; sources relative to `src_root`,
// destinations to `dest`.
inline std::vector<std::string> plan_view(const Plan& plan, const std::filesystem::path& src_root,
                                          const std::filesystem::path& dest) {
  std::vector<std::string> out;
  for (const auto& item : plan) {
    if (auto* c = std::get_if<PlanItem::Copy>(&item.value))
      out.push_back(rel_text(c->src(), src_root) + " -> " + rel_text(c->dst(), dest));
    else
      out.push_back("WRITE " + rel_text(std::get<PlanItem::Write>(item.value).dst, dest));
  }
  return out;
}

// The destinations only, relative to `dest`.
inline std::vector<std::string> plan_dsts(const Plan& plan, const std::filesystem::path& dest) {
  std::vector<std::string> out;
  for (const auto& item : plan)
    std::visit(overloaded{[&](const PlanItem::Copy& c) { out.push_back(rel_text(c.dst(), dest)); },
                          [&](const PlanItem::Write& w) { out.push_back(rel_text(w.dst, dest)); }},
               item.value);
  return out;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace quorvel::test
