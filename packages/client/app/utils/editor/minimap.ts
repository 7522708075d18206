// A compact overview of the document beside the editor: one bar per line, the visible part highlighted,
// a click scrolls there. Small on purpose; it only needs to show where one is in a long JSON or CSS file.
import type { PluginValue, ViewUpdate } from '@codemirror/view'
import { EditorView, ViewPlugin } from '@codemirror/view'

const LINE_HEIGHT = 2
const WIDTH = 72

class MinimapView implements PluginValue {
  private readonly canvas: HTMLCanvasElement

  constructor(private readonly view: EditorView) {
    this.canvas = document.createElement('canvas')
    this.canvas.className = 'cm-tully-minimap'
    this.canvas.width = WIDTH
    this.canvas.setAttribute('aria-hidden', 'true')
    this.canvas.addEventListener('mousedown', this.onPointer)
    view.dom.appendChild(this.canvas)
    view.dom.classList.add('cm-has-minimap')
    this.draw()
  }

  update(update: ViewUpdate) {
    if (update.docChanged || update.viewportChanged || update.geometryChanged) this.draw()
  }

  destroy() {
    this.canvas.removeEventListener('mousedown', this.onPointer)
    this.canvas.remove()
    this.view.dom.classList.remove('cm-has-minimap')
  }

  private readonly onPointer = (event: MouseEvent) => {
    event.preventDefault()
    const rect = this.canvas.getBoundingClientRect()
    const line = Math.floor((event.clientY - rect.top) / LINE_HEIGHT) + 1
    const doc = this.view.state.doc
    const target = doc.line(Math.min(Math.max(line, 1), doc.lines))
    this.view.dispatch({ effects: EditorView.scrollIntoView(target.from, { y: 'center' }) })
  }

  private draw() {
    const context = this.canvas.getContext('2d')
    if (!context) return
    const doc = this.view.state.doc
    const height = Math.max(this.view.dom.clientHeight, 40)
    this.canvas.height = height
    const style = getComputedStyle(this.view.dom)
    context.clearRect(0, 0, WIDTH, height)
    context.fillStyle = style.color
    context.globalAlpha = 0.35
    const shown = Math.min(doc.lines, Math.floor(height / LINE_HEIGHT))
    for (let number = 1; number <= shown; number++) {
      const text = doc.line(number).text
      const indent = text.length - text.trimStart().length
      const length = Math.min(text.trim().length, WIDTH - indent)
      if (length > 0) context.fillRect(4 + indent, (number - 1) * LINE_HEIGHT, length, LINE_HEIGHT - 1)
    }
    const { from, to } = this.view.viewport
    const top = (doc.lineAt(from).number - 1) * LINE_HEIGHT
    const bottom = doc.lineAt(to).number * LINE_HEIGHT
    context.globalAlpha = 0.12
    context.fillRect(0, top, WIDTH, Math.max(bottom - top, 6))
    context.globalAlpha = 1
  }
}

export const minimap = () => ViewPlugin.fromClass(MinimapView)
