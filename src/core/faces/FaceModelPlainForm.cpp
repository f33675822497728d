// Writes dlib's built-in frontal face detector in its plain serialized form
// as a C++ source of one byte array, so that the program reads the model
// straight instead of unpacking its compressed built-in copy at every start.
//   face_model_plain_form OUTPUT.cpp
#include <dlib/image_processing/frontal_face_detector.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::ostringstream plain;
    dlib::serialize(dlib::get_frontal_face_detector(), plain);
    const std::string bytes = plain.str();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Made at build time from dlib's built-in frontal face detector.\n"
           "#include <cstddef>\n"
           "extern const unsigned char kFrontalFaceModel[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out << (i ? "," : "") << (i % 24 ? "" : "\n") << static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
    out << "};\nextern const std::size_t kFrontalFaceModelSize = sizeof(kFrontalFaceModel);\n";
    out.close();
    return out ? 0 : 1;
}
