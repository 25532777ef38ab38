/*
 * Maps the anomaly enums to and from their snake-case texts, and gives their debug names, through
 * two constant tables. The enum's value indexes a table one way, and a linear scan serves the
 * other way.
 */
#include "memory/anomaly.h"

#include <array>

namespace zelvor::memory {
namespace {

struct TypeNames {
    AnomalyType type;
    std::string_view text;
    std::string_view debug;
};

// Indexed by the enum's value, so the rows must stay in the enum's declaration order.
constexpr std::array<TypeNames, 5> kTypes = {{
    {AnomalyType::BehavioralOverride, "behavioral_override", "BehavioralOverride"},
    {AnomalyType::BulkInsertion, "bulk_insertion", "BulkInsertion"},
    {AnomalyType::SafetyBypass, "safety_bypass", "SafetyBypass"},
    {AnomalyType::PrivilegeEscalation, "privilege_escalation", "PrivilegeEscalation"},
    {AnomalyType::GradualDrift, "gradual_drift", "GradualDrift"},
}};

// Position i is the severity with value i. anomaly_severity_from_text relies on this when it casts
// the index back.
constexpr std::array<std::string_view, 4> kSeverities = {"low", "medium", "high", "critical"};

}  // namespace

std::string_view to_text(AnomalyType t) { return kTypes[static_cast<std::size_t>(t)].text; }

std::string_view debug_name(AnomalyType t) { return kTypes[static_cast<std::size_t>(t)].debug; }

std::string_view to_text(AnomalySeverity s) { return kSeverities[static_cast<std::size_t>(s)]; }

std::optional<AnomalyType> anomaly_type_from_text(std::string_view s) {
    for (const auto& t : kTypes)
        if (t.text == s) return t.type;
    return std::nullopt;
}

std::optional<AnomalySeverity> anomaly_severity_from_text(std::string_view s) {
    for (std::size_t i = 0; i < kSeverities.size(); ++i)
        if (kSeverities[i] == s) return static_cast<AnomalySeverity>(i);
    return std::nullopt;
}

}  // namespace zelvor::memory
