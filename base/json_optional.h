#pragma once
// std::optional as JSON: an absent value is written as null, so a record's
// to_json can assign its optional fields directly.

#include <optional>

#include <nlohmann/json.hpp>

namespace nlohmann {

template <typename T>
struct adl_serializer<std::optional<T>> {
    template <typename BasicJson>
    static void to_json(BasicJson& out, const std::optional<T>& value) {
        if (value) {
            out = *value;
        } else {
            out = nullptr;
        }
    }

    template <typename BasicJson>
    static void from_json(const BasicJson& in, std::optional<T>& value) {
        if (in.is_null()) {
            value.reset();
        } else {
            value = in.template get<T>();
        }
    }
};

}  // namespace nlohmann
