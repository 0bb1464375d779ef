// The editor's style sheets, in the page's first sheet and in the order they
// always had there, while the editor's code is read only when it opens: the
// rules other views meet stay as they were.
import '../carousel/substitute-fonts.css';
import './photo/photo.css';
import '../presentation/presentation.css';
import './editor.css';
import './images/images.css';
