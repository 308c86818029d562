program Kunden;

uses
  Vcl.Forms,
  Haupt in 'Haupt.pas' {HauptForm};

{$R *.res}

begin
  Application.Initialize;
  Application.MainFormOnTaskbar := True;
  Application.CreateForm(THauptForm, HauptForm);
  Application.Run;
end.
