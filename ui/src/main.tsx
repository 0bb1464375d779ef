import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Root } from './Root';
import './styles/index.css';

// WebKitGTK: media must initialise GStreamer before any encoder is created.
document.createElement('video').canPlayType('video/mp4');

document.documentElement.lang = navigator.language || 'en';

const container = document.getElementById('root');
if (!container) throw new Error('missing #root');

createRoot(container).render(
  <StrictMode>
    <Root onFirstRender={() => (document.documentElement.dataset.ready = '1')} />
  </StrictMode>,
);
