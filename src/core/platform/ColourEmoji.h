#pragma once

// Emoji in colour in every font the program draws with (captions, text
// fields, lists): the colour emoji font becomes the first fallback of each
// installed family, ahead of the system's fallbacks, whose first (DejaVu
// Sans) draws many emoji in black and white. A family with emoji glyphs of
// its own keeps them. Text a family lacks otherwise (CJK in a Latin font)
// still comes from the system's fallbacks. The generic families (Sans Serif,
// Serif, Monospace: the application's default font) keep the system's
// choice. Call once the application exists; false when the colour emoji font
// is not installed.
bool preferColourEmoji();
