#pragma once
// The 3D view's shader texts under ":/Shader/". A line `#include "name"` stands for the text of
// ":/Shader/common/name": the pieces several programs share are written once.

#include <QOpenGLShader>
#include <QOpenGLShaderProgram>
#include <QString>

namespace quorlitex {

// The text of the resource with its includes put in; empty when it or an included piece is
// missing, or when a piece includes another.
QString shader_source(const QString& resource);

// Compiles the resource's text into the program; false when it is missing or does not compile
// (the program's log says why).
bool add_shader_resource(QOpenGLShaderProgram& program, QOpenGLShader::ShaderType type,
                         const QString& resource);

}  // namespace quorlitex
