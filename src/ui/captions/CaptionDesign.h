#pragma once

class Composition;

// Puts the two design captions into the composition: the texts, font
// (YaHei 17 bold), colour and boxes the canvas starts with. They stay, and
// show in saved pictures, until the user changes or clears a caption.
void putDesignCaptions(Composition& composition);
