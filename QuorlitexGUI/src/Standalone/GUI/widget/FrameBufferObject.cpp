/*
 * Manages GL textures and the frame buffers that draw into them. A frame buffer is filled in
 * steps: textures are added at its current size, Create then generates the GL name and attaches
 * what has been collected, and Bind and Release bracket the drawing. Resizing gives the same
 * texture names new storage, so the attachments hold without another Create. The GL functions are
 * resolved in the constructors, which therefore need a current context.
 */
#include "QuorlitexGUI/src/Standalone/GUI/widget/FrameBufferObject.h"

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"

namespace quorlitex {

Texture::Texture(int width, int height, GLenum internal_format, GLenum format, GLenum type)
    : Texture(width, height, internal_format, format, type, GL_LINEAR, GL_LINEAR, GL_REPEAT,
              GL_REPEAT) {}

Texture::Texture(int width, int height, GLenum internal_format, GLenum format, GLenum type,
                 GLenum mag_filter, GLenum min_filter, GLenum wrap_s, GLenum wrap_t)
    : width(width),
      height(height),
      internalFormat(internal_format),
      format(format),
      type(type),
      magFilter(mag_filter),
      minFilter(min_filter),
      wrapS(wrap_s),
      wrapT(wrap_t) {
  initializeOpenGLFunctions();
  glGenTextures(1, &id);
  // Null data reserves storage with undefined content, so the texture has its size before it is
  // attached.
  Allocate(nullptr);
}

Texture::~Texture() {
  if (id != 0) glDeleteTextures(1, &id);
}

void Texture::Allocate(const void* data) {
  ++allocations;
  // Uses whichever texture unit is active and leaves that unit's 2D binding at 0.
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(wrapS));
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(wrapT));
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format,
               type, data);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture::BindToUnit(int u) {
  // Kept so that Unbind clears the same unit; a later call for another unit replaces it.
  unit = u;
  glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + u));
  glBindTexture(GL_TEXTURE_2D, id);
}

void Texture::Unbind() {
  glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture::Resize(int w, int h) {
  width = w;
  height = h;
  Allocate(nullptr);
}

FrameBufferObject::FrameBufferObject(int width, int height) : width(width), height(height) {
  initializeOpenGLFunctions();
}

FrameBufferObject::~FrameBufferObject() {
  // 0 means that Create has not run.
  if (frameBuffer != 0) glDeleteFramebuffers(1, &frameBuffer);
  // Drops this object's share; a depth texture shared with another frame buffer lives on until its
  // last owner lets go.
  depthTexture.reset();
  colorTextures.clear();
}

// Call before Create, which attaches the textures present at that moment.
void FrameBufferObject::AddColorTexture(GLenum internal_format, GLenum format, GLenum type) {
  colorTextures.push_back(std::make_unique<Texture>(width, height, internal_format, format, type));
}

void FrameBufferObject::SetDepthTexture(GLenum internal_format, GLenum format, GLenum type) {
  depthTexture = std::make_shared<Texture>(width, height, internal_format, format, type);
}

void FrameBufferObject::ShareDepthTexture(std::shared_ptr<Texture> texture) {
  depthTexture = std::move(texture);
}

void FrameBufferObject::Create() {
  glGenFramebuffers(1, &frameBuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  std::vector<GLenum> draw_buffers;
  // Texture i goes to colour attachment i and draw buffer i, so the order of AddColorTexture
  // decides which shader output it receives.
  for (std::size_t i = 0; i < colorTextures.size(); ++i) {
    const auto attachment = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i);
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, colorTextures[i]->GetId(), 0);
    draw_buffers.push_back(attachment);
  }
  if (depthTexture)
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthTexture->GetId(),
                           0);
  if (draw_buffers.empty()) {
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
  } else {
    glDrawBuffers(static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger()))
    log->check_gl_error("QuorlitexGUI/src/Standalone/GUI/framebuffer", 94);
}

void FrameBufferObject::Bind() { glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer); }

void FrameBufferObject::Release() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (Base::exists()) Base::instance()->make_view_current();
}

void FrameBufferObject::Resize(int w, int h) {
  width = w;
  height = h;
  for (auto& texture : colorTextures) texture->Resize(w, h);
  // A shared depth texture changes size for the other frame buffers as well, so they need the same
  // new size.
  if (depthTexture) depthTexture->Resize(w, h);
}

}  // namespace quorlitex
