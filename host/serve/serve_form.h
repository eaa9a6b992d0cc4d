// The scenario forms of the web page, built from the checker and the
// templates: the checker says which fields a document has and what each
// allows (Parsed::fields), the template of the model gives each field its
// help text (the template's comments) and its default (the template's
// value, or the value of a commented-out line).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

namespace plumehost {

// What a template says about one field or table. Paths are dotted with
// list entries as "[]": "automated[].XMIN", "case[].source".
struct TemplateEntry {
    std::string help;        // the comments that go with it
    std::string value;       // the TOML value as written (empty for a table)
    bool tableList = false;  // written as [[name]]: a list of tables
};

// The entries of a template, by path; "" holds the template's heading.
std::map<std::string, TemplateEntry> templateEntries(std::string_view text);

// A list path with the entry numbers dropped: "case[2].source.HREL" ->
// "case[].source.HREL".
std::string genericPath(std::string_view path);

// A document as the page edits it: tables as objects, lists of tables as
// arrays of objects, every other value as the text of its input box
// (numbers as written, lists of numbers "1, 2", lists of pairs or triples
// "80 2000; 120 5000", texts without quotes).
nlohmann::json editableDocument(const toml::table& doc);
std::string editableValue(const toml::node& node);

// The checker's answer for a scenario text: the model, every field the
// checker read (with unit, allowed values, help and default), the problems
// (each with the checker's own line) and whether the scenario is good.
nlohmann::json checkForForm(std::string_view text);

}  // namespace plumehost
