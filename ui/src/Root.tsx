import { useEffect, useState } from 'react';
import { invoke } from './ipc';

export function Root({ onFirstRender }: { onFirstRender: () => void }) {
  const [platform, setPlatform] = useState('…');

  useEffect(() => {
    onFirstRender();
    invoke<string>('app_platform').then(setPlatform, (err: string) => setPlatform(`unknown (${err})`));
  }, [onFirstRender]);

  return (
    <div className="app-root">
      <h1>Pixmora</h1>
      <p id="platform">{platform}</p>
    </div>
  );
}
