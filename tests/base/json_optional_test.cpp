/*
 * Pins how optional values cross into JSON and back: empty is null both ways, and a value of the
 * wrong type throws instead of reading as empty.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json.h"
#include "base/json_optional.h"

using namespace tolvane;

TEST(JsonOptional, AbsentIsNullBothWays) {
    EXPECT_EQ(Json(std::optional<std::string>()), Json(nullptr));
    EXPECT_EQ(Json(std::optional<std::uint16_t>(24)), Json(24));
    EXPECT_EQ(Json::parse("null").get<std::optional<int>>(), std::nullopt);
    EXPECT_EQ(Json::parse("\"48k\"").get<std::optional<std::string>>(), "48k");
    EXPECT_THROW(Json::parse("\"x\"").get<std::optional<int>>(), Json::type_error);
}
