#pragma once
#include <optional>
#include <string_view>

namespace zelvor::memory {

enum class AnomalyType { BehavioralOverride, BulkInsertion, SafetyBypass, PrivilegeEscalation, GradualDrift };

// Ordered: low < medium < high < critical.
enum class AnomalySeverity { Low, Medium, High, Critical };

// "behavioral_override", ..., as the pattern table and the diff's results spell them.
std::string_view to_text(AnomalyType t);
// "BehavioralOverride", ...: the kind text of a pattern compile failure.
std::string_view debug_name(AnomalyType t);
// "low", "medium", "high", "critical".
std::string_view to_text(AnomalySeverity s);

// The inverse of to_text; exact, whole-text comparison.
std::optional<AnomalyType> anomaly_type_from_text(std::string_view s);
std::optional<AnomalySeverity> anomaly_severity_from_text(std::string_view s);

}  // namespace zelvor::memory
