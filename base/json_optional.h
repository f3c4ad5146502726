#pragma once
// std::optional in the records' JSON: an absent value is written as null,
// and null reads as absent. Included by every header that declares a
// record's to_json, so `out["due"] = meta.due;` needs no helper.

#include <optional>

#include <nlohmann/json.hpp>

namespace nlohmann {

template <typename T>
struct adl_serializer<std::optional<T>> {
    template <typename BasicJson>
    static void to_json(BasicJson& json, const std::optional<T>& value) {
        if (value) json = *value;
        else json = nullptr;
    }

    template <typename BasicJson>
    static void from_json(const BasicJson& json, std::optional<T>& value) {
        if (json.is_null()) value.reset();
        else value = json.template get<T>();
    }
};

}  // namespace nlohmann
