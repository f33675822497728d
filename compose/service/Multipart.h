#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

// One part of a multipart/form-data body: its form name, the file name
// when it has one, its type, and its bytes (a view into the body).
struct FormPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string_view content;
};

// The boundary of a `multipart/form-data; boundary=...` Content-Type, or
// nothing when the type is another or names no usable boundary.
std::optional<std::string> formBoundary(std::string_view contentType);

// Splits a multipart/form-data body into its parts. Strict: every part has
// a Content-Disposition of form-data with a name, the body ends with the
// closing boundary, names are not repeated. Nothing when it is malformed;
// `error` then says why.
std::optional<std::vector<FormPart>> parseForm(std::string_view body, std::string_view boundary, std::string& error);

}  // namespace service
