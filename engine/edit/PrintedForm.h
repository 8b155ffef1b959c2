#pragma once
// Pieces of the printed forms of the editing records: "Type { Name = value, … }" with numbers in
// the current culture's shortest round-trip form, booleans as "True"/"False".
#include <string>
#include <string_view>

namespace halvora::engine::edit {

// The shortest round-trip text of value with the current culture's decimal separator and sign.
std::string CultureNumber(double value);
inline const char* BoolText(bool value) { return value ? "True" : "False"; }

// Builds "Type { A = 1, B = 2 }".
class PrintedForm {
public:
    explicit PrintedForm(std::string_view type) : text_(type) { text_ += " { "; }
    PrintedForm& Add(std::string_view name, std::string_view value);
    PrintedForm& Number(std::string_view name, double value) { return Add(name, CultureNumber(value)); }
    PrintedForm& Flag(std::string_view name, bool value) { return Add(name, BoolText(value)); }
    std::string Finish() const { return text_ + " }"; }

private:
    std::string text_;
    bool first_ = true;
};

}  // namespace halvora::engine::edit
