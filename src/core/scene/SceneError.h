#pragma once

#include "platform/Result.h"

#include <QString>

// Why a scene makes no picture, by whose fault: the scene itself (its JSON,
// a value, a limit, its output name), a picture it names that cannot be
// had, a file that is no picture, the composer (painting, encoding,
// writing), too much: a picture larger than may be sent, or pictures that
// would take more memory than a scene may ever hold; or Busy: more than is
// free while other scenes are being made.
enum class ComposeErrorKind { BadScene, MissingPicture, NotAPicture, CannotMake, TooLarge, Busy };

// The message names the place in the scene it is about, as the scene's own
// path ("scene.faces[0].photo: ...").
struct ComposeError {
    ComposeErrorKind kind = ComposeErrorKind::CannotMake;
    QString message;
};

template <typename T>
using SceneResult = Result<T, ComposeError>;
