// The colours of the screens of our own on the text screen (the station,
// the white balance): the program's frames and their texts, as the
// adjustment screens and message boxes show them.
#pragma once

namespace palette {

constexpr int kFrameColour = 15, kFrameBackground = 1;  // bright white on blue
constexpr int kTextAttr = 0x1F;                         // bright white on blue
constexpr int kPromptAttr = 0x1E;                       // yellow on blue
constexpr int kOkAttr = 0x1A;                           // light green on blue
constexpr int kFailAttr = 0x1C;                         // light red on blue
constexpr int kTitleAttr = 0x75;                        // magenta on light grey, as the title line

}  // namespace palette
