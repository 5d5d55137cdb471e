#pragma once
// How deep a condition may nest. A saved simulator is read back with at most 127
// JSON arrays and objects open at once; around an agent's condition tree it
// already holds 14 ({"inner": simulator, "generators": [ {"CoreObservables":
// {"agents": [ agent, "events": [ event, "actions": [ action, "condition":
// {"Init": {"condition": {"tree": ...), so the tree's own form may nest 113
// levels. The grammar counts each node's levels as it builds and refuses deeper
// trees, so every condition it accepts can be saved and read back.
#include <cstdint>
#include <string_view>

namespace kvq::lang {

inline constexpr std::uint32_t kSavedDocumentDepth = 127;
inline constexpr std::uint32_t kLevelsAroundCondition = 14;
inline constexpr std::uint32_t kMaxTreeDepth = kSavedDocumentDepth - kLevelsAroundCondition;

// Levels of each node kind in the document form, around its children.
inline constexpr std::uint32_t kLiteralDepth = 1;    // {"Literal":"1"}, {"Literal":true}
inline constexpr std::uint32_t kOperatorLevels = 2;  // {"Add":[l,r]}: the object and its array
inline constexpr std::uint32_t kNotLevels = 1;       // {"Not":b}
inline constexpr std::uint32_t kCallLevels = 3;      // {"Call":[name,[args]]}
// A name, once bound: {"Identifier":{"Field":{"AgentProtocolField":{"field":
// {tag:{... [position, null]}}}}}}; the deepest field family nests 6 levels
// below its scope, and the written, unbound form is shallower.
inline constexpr std::uint32_t kIdentifierDepth = 10;
// {"Aggregation":[name,{"Identifier":I},{"begin":E,"end":E}]}: two levels around
// the bound series identifier, which is deeper than any window.
inline constexpr std::uint32_t kAggregationDepth = kOperatorLevels + kIdentifierDepth;

inline constexpr std::string_view kNestedTooDeeply = "condition nested too deeply";

}  // namespace kvq::lang
