/*
 * Splits a command text into words in one pass, building each in `word` until a blank or the end
 * of the text closes it.
 */
#include "instrument/words.h"

namespace instrument {

std::variant<std::vector<std::string>, std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;  // a word has begun (it may still be empty: '')
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            if (in_word) words.push_back(std::move(word));
            // A moved-from string has no certain content, so it is emptied before the next word.
            word.clear();
            in_word = false;
            continue;
        }
        // A quote begins a word before anything is added to it, so '' gives an empty word and a'b
        // c'd stays one word, "ab cd".
        in_word = true;
        if (c == '\\') {
            if (++i == text.size()) return std::string("a backslash at the end");
            word += text[i];
        } else if (c == '\'') {
            const std::size_t end = text.find('\'', i + 1);
            if (end == std::string_view::npos) return std::string("a single quote left open");
            word.append(text.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == text.size()) return std::string("a double quote left open");
                if (text[i] == '"') break;
                // Before any other character the backslash is kept: "a\b" in double quotes gives
                // a\b.
                if (text[i] == '\\' && i + 1 < text.size() &&
                    (text[i + 1] == '"' || text[i + 1] == '\\'))
                    ++i;
                word += text[i];
            }
        } else {
            word += c;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

}  // namespace instrument
