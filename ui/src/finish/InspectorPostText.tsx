// The post text in the editor's inspector: the compact post text editor on the
// open design's post, stored in the design as it changes.
import { useEffect, useState } from 'react';
import { useEditorUi, useSession } from '../editor/EditorView';
import { registerInspectorPanel } from '../editor/view/Inspector';
import { translate } from '../i18n';
import { isStoryShaped } from '../publishing/delivery';
import { normalizeSocialPost, type SocialPost } from '../publishing/post';
import { PostTextEditor } from './PostTextEditor';
import type { EditorFormat } from './postText';

function InspectorPostText() {
  const { editor } = useSession();
  const pages = useEditorUi((s) => s.pages);
  const [post, setPost] = useState<SocialPost | undefined>(() => normalizeSocialPost(editor.meta.social));
  // The finish sheet or an agent may change the post while the inspector shows it.
  useEffect(() => editor.onChange(() => setPost(normalizeSocialPost(editor.meta.social))), [editor]);
  const first = pages[0];
  const format: EditorFormat = first && isStoryShaped(first.w, first.h) ? 'story' : pages.length > 1 ? 'carousel' : 'post';
  return (
    <section className="tool-section design-only" data-section="post-text">
      <h3>{translate('finish.sheet.post')}</h3>
      <PostTextEditor
        compact
        value={post}
        pages={pages.map((p, i) => ({ id: p.id, label: p.name || translate('finish.sheet.pageN', { n: i + 1 }) }))}
        format={format}
        onChange={(next) => {
          setPost(next);
          editor.setSocial(next ?? null);
        }}
      />
    </section>
  );
}

registerInspectorPanel('post', InspectorPostText);
