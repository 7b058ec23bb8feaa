#pragma once
// Owner of one OpenGL vertex array and its vertex buffers (and, in the derived class, an
// element buffer). Drawers bind the array and draw with the stored counts.

#include <QOpenGLExtraFunctions>

#include <cstdint>
#include <map>
#include <vector>

namespace quorlitex {

class VertexArrayObject {
 public:
  struct Layout {
    int components;
    GLenum type;
    bool normalized;
    bool floating;  // glVertexAttribPointer; otherwise glVertexAttribIPointer
  };
  struct Pointer {
    int stride;
    std::intptr_t offset;
  };
  struct Buffer {
    GLuint name;
    Layout layout;
    std::size_t bytes = 0;  // its storage
  };
  struct Float3 {
    float x, y, z;
  };

  VertexArrayObject() = default;
  VertexArrayObject(const VertexArrayObject&) = delete;
  VertexArrayObject& operator=(const VertexArrayObject&) = delete;
  virtual ~VertexArrayObject();

  // Releases an existing array first. The context must be current.
  void Initialize(QOpenGLExtraFunctions* functions);
  // One buffer shared by the listed attributes; the first buffer sets the vertex count.
  void AddBuffer(const std::vector<int>& attributes, const std::vector<Layout>& layouts,
                 const std::vector<Pointer>& pointers, const std::vector<Float3>& data,
                 GLenum usage);
  void AddBuffer(const std::vector<int>& attributes, const std::vector<Layout>& layouts,
                 const std::vector<Pointer>& pointers, const std::vector<std::int32_t>& data,
                 GLenum usage);
  void AddVec3Attribute(int attribute, const std::vector<Float3>& data, GLenum usage);
  void AddIntAttribute(int attribute, const std::vector<std::int32_t>& data, GLenum usage);
  // One buffer of raw records (`count` of them, `size` bytes in all).
  void AddRecords(const std::vector<int>& attributes, const std::vector<Layout>& layouts,
                  const std::vector<Pointer>& pointers, const void* bytes, std::size_t size,
                  unsigned count, GLenum usage) {
    addBytes(attributes, layouts, pointers, bytes, size, count, usage);
  }
  // Writes `size` bytes of `count` records over the buffer of `attribute` when its storage has
  // that size, so that no new storage is made; false, and nothing written, otherwise. The
  // buffer that set the vertex count sets it to `count`.
  bool Refill(int attribute, const void* bytes, std::size_t size, unsigned count);
  // The whole storage of the buffer of `attribute`, mapped for writing anew (its old contents
  // are dropped); null when there is no such buffer or the driver maps none. Any thread may
  // write the mapped bytes; Unmap, on this one, ends the mapping and is false when the
  // contents were lost meanwhile (they must then be written again).
  void* MapForWriting(int attribute);
  bool Unmap(int attribute);
  // Deletes the GL objects; nothing when nothing was created.
  virtual void release();

  GLuint GetName() const { return name; }
  bool HasBuffers() const { return !buffers.empty(); }
  unsigned GetVertexCount() const { return vertexCount; }
  const std::map<int, Buffer>& GetBuffers() const { return buffers; }

 protected:
  QOpenGLExtraFunctions* functions = nullptr;
  GLuint name = 0;

 private:
  void addBytes(const std::vector<int>& attributes, const std::vector<Layout>& layouts,
                const std::vector<Pointer>& pointers, const void* bytes, std::size_t size,
                unsigned elements, GLenum usage);

  std::map<int, Buffer> buffers;
  unsigned vertexCount = 0;
  GLuint countingBuffer = 0;  // the buffer that set vertexCount
};

class VertexArrayObjectWithIndexBuffer : public VertexArrayObject {
 public:
  ~VertexArrayObjectWithIndexBuffer() override;
  void SetIndices(const std::vector<unsigned>& indices);
  void release() override;

  GLuint GetIndexBuffer() const { return indexBuffer; }
  unsigned GetIndexCount() const { return indexCount; }

 private:
  GLuint indexBuffer = 0;
  unsigned indexCount = 0;
};

}  // namespace quorlitex
