// A small model of a terminal screen for checking what the renderer writes:
// it understands exactly the sequences a well-behaved renderer may use and
// records anything else, and any write outside the screen, as an error.
// Erasing (ED 2, EL, ECH) works as on xterm: blanks in the pen's foreground
// and background colours, with no other attribute.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace test {

struct ModelPen {
    std::string foreground = "39";  // the SGR parameter(s) that set it
    std::string background = "49";
    bool bold = false, underline = false, blink = false, reverse = false;
    bool operator==(const ModelPen&) const = default;
};

struct ModelCell {
    char32_t glyph = U' ';
    ModelPen pen;
    bool operator==(const ModelCell&) const = default;
    // What a person sees of the cell: the same for two cells that look alike.
    ModelCell shown() const;
};

std::ostream& operator<<(std::ostream& out, const ModelCell& cell);

class VtModel {
public:
    VtModel(int columns = 80, int rows = 25);
    void feed(const std::string& bytes);

    const ModelCell& at(int column, int row) const { return cells_[row * columns_ + column]; }
    int cursor_column = 0, cursor_row = 0;
    bool cursor_visible = true;
    std::vector<std::string> errors;

private:
    void sequence(const std::string& params, char final);
    void sgr(const std::string& params);
    void put(char32_t glyph);
    void erase(int first, int count);

    int columns_, rows_;
    std::vector<ModelCell> cells_;
    ModelPen pen_;
};

}  // namespace test
