// Localisation from a CSV table (RFC 4180: quoted fields, "" for a quote, commas and line
// breaks inside quotes, CRLF or LF rows): the term column first, then one column per language.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "foundation/log.h"
#include "services/localisation.h"

namespace platform {

namespace {

// Turns a CSV text into a table from term to texts and answers lookups in the current language.
// LoadCsv splits the text with ParseCsv, checks it and builds the new table in local variables, so
// a failed load leaves the old one in use. The position of current_ in languages_ is also the
// index into each term's texts, which is why every stored row has one text per language.
// SetLanguage finds only languages of the loaded table, so LoadCsv has to come before a choice of
// language.
struct KnownLanguage {
  const char* name;
  const char* code;
};

constexpr KnownLanguage kLanguages[] = {
    {"English", "en"},    {"French", "fr"}, {"German", "de"},  {"Spanish", "es"}, {"Italian", "it"},
    {"Portuguese", "pt"}, {"Dutch", "nl"},  {"Polish", "pl"},  {"Russian", "ru"}, {"Turkish", "tr"},
    {"Japanese", "ja"},   {"Korean", "ko"}, {"Chinese", "zh"}, {"Arabic", "ar"},
};

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// of UTF-8 text can be where char is signed.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trim(const std::string& s) {
  const char* space = " \t";
  size_t begin = s.find_first_not_of(space);
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(space) - begin + 1);
}

using Row = std::vector<std::string>;

// Splits the text into rows of fields. Returns false with `error` on an unterminated quote or
// text after a closing quote. Rows that are wholly empty are dropped.
bool ParseCsv(const std::string& text, std::vector<std::pair<int, Row>>& rows, std::string* error) {
  size_t i = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;  // byte-order mark from a spreadsheet
  int line = 1;
  Row row;
  std::string field;
  int rowLine = line;
  auto endRow = [&] {
    row.push_back(std::move(field));
    field.clear();
    // A blank line gives one empty field and is dropped, while a line holding just a comma gives
    // two and is kept.
    if (!(row.size() == 1 && row[0].empty())) rows.emplace_back(rowLine, std::move(row));
    row.clear();
  };
  auto fail = [&](const std::string& what) {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
  };

  const size_t n = text.size();
  while (i < n) {
    // Remembers where the row starts, since line breaks inside quotes move `line` on before the
    // row ends.
    rowLine = line;
    // One row.
    while (true) {
      // A quote opens a quoted field only as its first character; in a\"b it is ordinary text.
      if (i < n && text[i] == '"') {
        // A quoted field.
        int quoteLine = line;
        ++i;
        while (true) {
          if (i >= n) {
            // Reports the line where the quote was opened, not the end of the text where the
            // search gave up.
            line = quoteLine;
            return fail("a quoted field is not closed");
          }
          char c = text[i++];
          if (c == '"') {
            // Two quotes in a row stand for one, so "a""b" gives a"b; a single one ends the field.
            if (i < n && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
          return fail("text after the closing quote of a field");
      } else {
        while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') field += text[i++];
      }
      if (i < n && text[i] == ',') {
        ++i;
        row.push_back(std::move(field));
        field.clear();
        // Goes round again even at the end of the text, so "a," gives two fields, the second
        // empty.
        continue;
      }
      // End of the row: CRLF, LF, a lone CR, or the end of the text.
      if (i < n && text[i] == '\r') ++i;
      if (i < n && text[i] == '\n') ++i;
      ++line;
      endRow();
      break;
    }
  }
  return true;
}

}  // namespace

std::string LanguageCode(const std::string& languageName) {
  std::string lower = Lower(Trim(languageName));
  for (const auto& lang : kLanguages)
    if (Lower(lang.name) == lower) return lang.code;
  return "";
}

bool Localisation::LoadCsv(const std::string& csvText, std::string* error) {
  std::vector<std::pair<int, Row>> parsed;
  if (!ParseCsv(csvText, parsed, error)) return false;
  if (parsed.empty()) {
    if (error) *error = "the table is empty: a header row is needed";
    return false;
  }
  std::vector<std::string> languages;
  const Row& header = parsed.front().second;
  // Column 0 holds the terms, so languages start at 1; messages count columns from 1, hence c + 1.
  for (size_t c = 1; c < header.size(); ++c) {
    std::string name = Trim(header[c]);
    if (name.empty()) {
      if (error) *error = "header column " + std::to_string(c + 1) + " has no language name";
      return false;
    }
    if (std::find(languages.begin(), languages.end(), name) != languages.end()) {
      if (error) *error = "language \"" + name + "\" appears twice in the header";
      return false;
    }
    languages.push_back(name);
  }
  if (languages.empty()) {
    if (error) *error = "the header names no language";
    return false;
  }

  std::map<std::string, std::vector<std::string>> rows;
  for (size_t r = 1; r < parsed.size(); ++r) {
    auto& [line, fields] = parsed[r];
    if (fields.size() > header.size()) {
      if (error)
        *error = "line " + std::to_string(line) + ": " + std::to_string(fields.size()) + " fields, the header has " +
                 std::to_string(header.size());
      return false;
    }
    const std::string& term = fields[0];
    if (term.empty()) continue;
    if (rows.count(term)) LogWarning("Localisation: term \"" + term + "\" is given twice; the later row is used");
    // With a header of Term,English,French, the row "hello,Hello" gives one text here and is
    // padded to two below.
    std::vector<std::string> texts(fields.begin() + 1, fields.end());
    texts.resize(languages.size());  // short rows leave the remaining languages empty
    rows[term] = std::move(texts);
  }

  languages_ = std::move(languages);
  rows_ = std::move(rows);
  // A reload keeps the current language if the new table still has it. Otherwise the first column
  // is set, and SetLanguage replaces it with English where there is such a column.
  if (std::find(languages_.begin(), languages_.end(), current_) == languages_.end()) {
    current_ = languages_.front();
    SetLanguage("English");
  }
  return true;
}

bool Localisation::SetLanguage(const std::string& nameOrCode) {
  std::string wanted = Lower(Trim(nameOrCode));
  // LanguageCode gives "" for a name it does not know, so an empty request would otherwise match
  // such a column.
  if (wanted.empty()) return false;
  for (const auto& lang : languages_) {
    // A column called French answers to "french" and "fr"; one outside kLanguages answers to its
    // name alone.
    if (Lower(lang) == wanted || LanguageCode(lang) == wanted) {
      current_ = lang;
      return true;
    }
  }
  return false;
}

std::string Localisation::Get(const std::string& term) {
  auto row = rows_.find(term);
  auto column = std::find(languages_.begin(), languages_.end(), current_);
  if (row != rows_.end() && column != languages_.end()) {
    const std::string& text = row->second[static_cast<size_t>(column - languages_.begin())];
    if (!text.empty()) return text;
  }
  // insert reports true only the first time, which limits the warning to one per term. LoadCsv
  // does not clear the set.
  if (warned_.insert(term).second) LogWarning("Missing translation: " + term);
  return term;
}

bool Localisation::Has(const std::string& term) const {
  auto row = rows_.find(term);
  auto column = std::find(languages_.begin(), languages_.end(), current_);
  return row != rows_.end() && column != languages_.end() &&
         !row->second[static_cast<size_t>(column - languages_.begin())].empty();
}

void Localisation::ChooseLanguage(const std::string& setting) {
  if (SetLanguage(setting)) return;
  // The system locale: the first of these that is set decides, as in the C library.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string locale = value;
    // "fr_FR.UTF-8" is cut at the underscore to "fr"; a value with none of these marks is used
    // whole.
    std::string code = Lower(locale.substr(0, locale.find_first_of("_.@-")));
    if (SetLanguage(code)) return;
    // A locale that is set but has no column here goes on to English, without trying the next
    // variable.
    break;
  }
  // Without an English column the first language is used. With no table yet, "English" is noted,
  // and a later LoadCsv keeps it if the table has it.
  if (!SetLanguage("English")) current_ = languages_.empty() ? "English" : languages_.front();
}

}  // namespace platform
